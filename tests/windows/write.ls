-- Writes a table with a memo field: the same script under both builds
-- gives files that must be the same bytes.
t = Norvalis(33, "shared", 4, "NAME,C,20,AGE,N,3,0,BORN,D,NOTES,M", "F")
put Norvalis(5, t)
names = ["Ada", "Grace", "Edsger"]
ages = [36, 45, 41]
born = ["18151210", "19061209", "19300511"]
repeat with i = 1 to count(names)
  record = "NAME," & getAt(names, i) & RETURN & "AGE," & getAt(ages, i) & RETURN & "BORN," & getAt(born, i)
  put Norvalis(30, "T", i, record)
end repeat
put Norvalis(10, 1)
put Norvalis(25, "NOTES", "Wrote the first program." & RETURN & "Worked with Babbage.")
put Norvalis(10, 3)
put Norvalis(25, "NOTES", "Shortest paths; structured programming.")
put Norvalis(10, 2)
put Norvalis(25, "NOTES", "Compilers.")
put Norvalis(10, 2)
put Norvalis(25, "NOTES", "Compilers, COBOL and a moth in a relay.")
put Norvalis(4, t)
put Norvalis(2)
