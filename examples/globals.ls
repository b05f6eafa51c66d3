-- The state the extension mirrors into Lingo globals after each command,
-- and reading and setting any global as text through the extension.
global gDBNorvalisCore, gDBdbIDCount, gDBdbCurrID
put Norvalis(1)
put "core set:" && (gDBNorvalisCore <> EMPTY)
put "open tables:" && gDBdbIDCount
put "current table:" && gDBdbCurrID
-- Every global the extension writes holds a string.
put Norvalis(202, "gLevel", 3)
put gLevel & " is a string: " & (gLevel = "3")
gSpeed = 2.5
put Norvalis(201, "gSpeed")
