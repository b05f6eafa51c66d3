-- Calls of the extension from a script.
put chars(Norvalis(0), 1, 5)
put Norvalis(42)
put Norvalis("abc")
put Norvalis(49, "mixed Case")
put Norvalis(50, "MIXED Case")
put Norvalis(49, 12) = Norvalis(49, "12")
put Norvalis(49, 1.5)
put Norvalis(100, "ab", 3)
put Norvalis(98, "a" & RETURN & "bbb", 4, ".", "L")
put Norvalis(99, "a" & RETURN & "b", "1" & RETURN & "2")
secret = Norvalis(38, "hello", "key")
put secret <> "hello"
put Norvalis(39, secret, "key")
put Norvalis(38, "hello", "")
put Norvalis(202, "gGreeting", "hi there")
put gGreeting
gNumber = 42
put Norvalis(201, "gNumber")
gHalf = 0.5
put Norvalis(201, "gHalf")
gList = [1, 2]
put "[" & Norvalis(201, "gList") & "]"
put gDBNorvalisCore <> EMPTY
