-- A small address table: create it, fill it from lists, then read records
-- back into Lingo globals named after the fields.
t = Norvalis(33, "contacts", 3, "NAME,C,20,CITY,C,15,SINCE,N,4,0", "F")
if t < 1 then
  put "could not create the table:" && t
else
  put Norvalis(5, t)
  people = [["Ada", "London", 1843], ["Grace", "New York", 1944], ["Alan", "Manchester", 1948]]
  repeat with i = 1 to count(people)
    p = getAt(people, i)
    text = "NAME," & getAt(p, 1) & RETURN & "CITY," & getAt(p, 2) & RETURN & "SINCE," & getAt(p, 3)
    put Norvalis(30, "T", i, text) into status
    if status <> "0" then put "append failed:" && status
  end repeat
  put Norvalis(19) && "records"
  -- Mode G sets the globals NAME, CITY and SINCE from the current record.
  put Norvalis(10, 2)
  put Norvalis(28, "G")
  put NAME && "lives in" && CITY && "since" && SINCE
  -- Globals mode of the writer takes them back: change one and write.
  CITY = "Arlington"
  put Norvalis(30, "G", 2)
  put Norvalis(26, "CITY")
  put Norvalis(4, t)
end if
