; args: second
; The function named on the command line runs instead of MAIN.
.GLOBAL 0
.STACK 64
.THREAD 1
EXPORT FUNCTION MAIN:
PUSH "main"
CALL $PRINT
POPN 1
RET
EXPORT FUNCTION SECOND:
PUSH "second"
CALL $PRINT
POPN 1
RET
