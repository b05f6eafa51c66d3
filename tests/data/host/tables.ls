-- Tables through the extension: create, append through records as text,
-- walk, read fields, sum, describe, read a record into globals.
t = Norvalis(33, "stock", 3, "ARTICLE,C,12,QTY,N,5,0,PRICE,N,8,2", "F")
put "id" && t
put "select" && Norvalis(5, t)
put "empty count" && Norvalis(19)
rows = ["bolt,120,0.25", "nut,300,0.1", "washer,75,0.05"]
repeat with i = 1 to count(rows)
  r = getAt(rows, i)
  text = "ARTICLE," & item 1 of r & RETURN & "QTY," & item 2 of r & RETURN & "PRICE," & item 3 of r
  put "append" && i && Norvalis(30, "T", i, text)
end repeat
put "count" && Norvalis(19)
put "top" && Norvalis(11)
repeat while TRUE
  put Norvalis(21) & ":" && Norvalis(26, "ARTICLE") && Norvalis(26, "QTY") && Norvalis(27, 3)
  if Norvalis(14, 1) <> "0" then exit repeat
end repeat
put "sum" && Norvalis(22, "QTY")
put Norvalis(29)
put "go" && Norvalis(10, 2)
put "globals" && Norvalis(28, "G")
put ARTICLE & "/" & QTY & "/" & PRICE
put "unknown field" && Norvalis(26, "COLOUR")
put "bad record" && Norvalis(10, 9)
put "close" && Norvalis(4, t)
put "closed again" && Norvalis(4, t)
put "current id" && gDBdbCurrID && "count" && gDBdbIDCount
