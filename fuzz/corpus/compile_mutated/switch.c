/*
 * Runs switch cases that return, continue or break; i++ precedes the switch, so continue still
 * advances.
 */
#name "main"
#include "stdlib.h"
#define LIMIT 4
string name(int v) {
  switch (v) { case (1) return "one"; case (2; 3) { return "few"; } }
  return "many";
}
void main() {
  int i = 0;
  while (i < LIMIT) { i++; switch (i) { case (2) continue; case (4) break; } print(name(i)); }
}
