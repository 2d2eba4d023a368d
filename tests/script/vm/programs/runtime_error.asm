; expect-exit: 2
; expect-stderr: runtime_error.asm:12: error: run-time error: Divide by zero error
; expect-stderr: runtime_error.asm:12: note: thread 0, code address 36: DIV R1,0
.GLOBAL 0
.STACK 64
.THREAD 1
EXPORT FUNCTION MAIN:
PUSH "before"
CALL $PRINT
POPN 1
MOV R1,7
DIV R1,0
PUSH "after"
CALL $PRINT
POPN 1
RET
