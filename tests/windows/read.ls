-- Reads back the table of write.ls: every record as text and every memo.
t = Norvalis(3, "shared")
put Norvalis(5, t)
put "Records: " & Norvalis(19)
repeat with i = 1 to 3
  put "Go: " & Norvalis(10, i)
  put Norvalis(28, "B")
  put Norvalis(24, "NOTES")
end repeat
put Norvalis(4, t)
put Norvalis(2)
