/*
 * Reaches struct fields through a pointer, an index and a pointer parameter that receives the
 * array.
 */
#name "main"
#include "stdlib.h"
struct Point { int x; float y; string name; };
Point pts[3];
int sum(Point* p, int n) { int i; int s = 0; for (i = 0; i < n; i++) s = s + p[i].x; return s; }
void main() {
  Point* q;
  q = &pts[1];
  q->x = 4; pts[2].name = "c" + 65;
  print(string(sum(pts, 3)) + pts[2].name);
}
