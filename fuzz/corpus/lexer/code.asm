MAIN:
  PUSH R1 ; save
  MOV R2, "s;x"
	POP  R1
  RET
