; args: missing
; expect-exit: 3
; expect-stderr: exports no function "missing"
.GLOBAL 0
.STACK 64
.THREAD 1
EXPORT FUNCTION MAIN:
RET
