; expect-exit: 2
; expect-stderr: every script thread waits
.GLOBAL 0
.STACK 64
.THREAD 1
EXPORT FUNCTION MAIN:
SIGNAL 4,1
WAIT 4
RET
