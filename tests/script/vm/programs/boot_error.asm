; expect-exit: 2
; expect-stderr: _BOOT failed
; expect-stderr: run-time error: CALL host call not found
.GLOBAL 0
.STACK 64
.THREAD 1
EXPORT FUNCTION _BOOT:
CALL $PRINT
RET
EXPORT FUNCTION MAIN:
RET
