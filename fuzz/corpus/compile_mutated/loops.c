/*
 * Builds total up to 90, then takes off threes until it prints 3.
 */
#name "main"
#include "stdlib.h"
int total = 0;
void main() {
  int i;
  for (i = 0; i < 10; i++) { total = total + i * 2; }
  while (total > 5) total = total - 3;
  print(string(total));
}
