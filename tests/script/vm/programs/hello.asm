; The start-up function fills a global before MAIN runs.
.GLOBAL 2
.STACK 256
.THREAD 1
EXPORT FUNCTION _BOOT:
MOV GLOBAL[0],"hi" ; a string global
RET
EXPORT FUNCTION MAIN:
PUSH GLOBAL[0]
CALL $PRINT
POPN 1
RET
