-- Values, operators and functions of the script language.
put 1 + 2 * 3
put (1 + 2) * 3
put 7 / 2
put 7 mod 3
put -7 mod 3
put 7.0 / 2
put 3.5
put 1.0 / 3
put -2 - -3
put "abc" & "def"
put "abc" && 12 && 2.5
put "a" & QUOTE & "b" & QUOTE
put length("hello") + length(EMPTY)
put "Lingo" = "LINGO"
put "10" = 10
put 2 < 10
put "2" < "10"
put "abc" < "abd"
put 3 <> 4 and not (1 > 2)
put FALSE or TRUE
put "banana" contains "NAN"
put string(42) & string(2.25)
put integer(2.5) + integer("41")
put integer("x") = VOID
put float(3)
put float("0.25") * 4
put value("2 * (3 + 4)")
put value("not a number")
put chars("Director", 1, 3) & "|" & chars("abc", 2, 9) & "|"
put charToNum("A") & "," & numToChar(66)
put [1, 2.5, "three", #four, [5], VOID]
put count([1, 2, 3]) & " " & getAt(["x", "y"], 2)
put []
set a = 5
set b to a * 2
c = a + b
put a && b && c
put "one" into d
put " two" after d
put "zero " before d
put d
global gCount, gTotal
put gCount
