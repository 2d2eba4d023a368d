/*
 * Exercises string and memory operations, a mixed condition and an inline assembly block.
 */
#name "main"
#include "stdlib.h"
#runtime stack 512
memory m = @0102@;
void main() {
  string s = "hello";
  s[0] = 'H';
  m = m + 3;
  if (s != "x" && strlen(s) == 5 || !0) print(s + string(m[2]) + string(memlen(m)));
  _asm {
    MOV R1, s
  }
}
