-- A tour of what the Norvalis extension does so far, as a movie would
-- call it. Run it with: bash scripts/tour.sh
-- It shows what answers today: the queries, tables with their records,
-- fields and memos, locating, the text utilities and globals. Index and
-- relation commands are still being built and are left out.

put "== The extension"
put "Version:  " & line 1 of Norvalis(0)
put "Platform: " & Norvalis(42)
-- The first command of a movie starts the engine and fills the state globals.
put "Start:    " & Norvalis(1)
put "Engine running: " & (gDBNorvalisCore <> EMPTY)
put "Open tables: " & gDBdbIDCount
-- A first argument that is not a number is refused with -7.
put "Bad code: " & Norvalis("open")

put ""
put "== A table"
-- Three fields: a 20-character name, a 3-digit age and a memo for long
-- notes (kept in people.fpt beside the table); "F" allows overwriting.
people = Norvalis(33, "people", 3, "NAME,C,20,AGE,N,3,0,NOTES,M", "F")
put "Created table ID: " & people
put "Selected: " & Norvalis(5, people)
-- Writing to the record after the last one appends it.
names = ["Ada", "Grace", "Edsger"]
ages = [36, 45, 41]
repeat with i = 1 to count(names)
  record = "NAME," & getAt(names, i) & RETURN & "AGE," & getAt(ages, i)
  put "Append " & getAt(names, i) & ": " & Norvalis(30, "T", i, record)
end repeat
put "Records: " & Norvalis(19)
put "Fields:"
put Norvalis(29)
put "Walking the table from the top:"
status = Norvalis(11)
repeat while status = "0"
  put "  " & Norvalis(21) & ". " & Norvalis(26, "NAME") && Norvalis(26, "AGE")
  status = Norvalis(14, 1)
end repeat
put "Sum of the ages: " & Norvalis(22, "AGE")
put "Top: " & Norvalis(11)
put "Locate AGE > 40: " & Norvalis(35, "AGE > 40") & ", found record " & Norvalis(21)
put "Memos:"
put "Go: " & Norvalis(10, 1)
put "Write a memo: " & Norvalis(25, "NOTES", "Wrote the first program." & RETURN & "Worked with Babbage.")
put "Go: " & Norvalis(10, 3)
put "Write a memo: " & Norvalis(25, "NOTES", "Shortest paths; structured programming.")
put "Record 1's memo:"
put "Go: " & Norvalis(10, 1)
put Norvalis(24, "NOTES")
put "Search the memos for " & QUOTE & "paths" & QUOTE & ": " & Norvalis(40, "NOTES", "paths") & ", found record " & Norvalis(21)
put "Record 3 as text (number, deleted, then the fields):"
put "Go: " & Norvalis(10, 3)
put Norvalis(28, "B")
put "Close: " & Norvalis(4, people)

put ""
put "== Text utilities"
put Norvalis(49, "upper case: norvalis")
put Norvalis(50, "LOWER CASE: NORVALIS")
names = "Ada" & RETURN & "Grace" & RETURN & "Edsger"
put "Padded to 8 characters:"
put Norvalis(98, names, 8, ".", "L")
put "Joined line by line:"
put Norvalis(99, "1. " & RETURN & "2. " & RETURN & "3. ", names)
put "Repeated:"
put Norvalis(100, "-=-", 3)

put ""
put "== Keyed scrambling"
secret = Norvalis(38, "the password", "movie key")
put "Scrambled differs from the text: " & (secret <> "the password")
put "Unscrambled: " & Norvalis(39, secret, "movie key")
put "An empty key is refused: " & Norvalis(38, "text", "")

put ""
put "== Lingo globals"
gScore = 1250
put "gScore read by the extension: " & Norvalis(201, "gScore")
gRatio = 0.75
put "gRatio read by the extension: " & Norvalis(201, "gRatio")
put "Set by the extension: " & Norvalis(202, "gPlayer", "Ada")
put "gPlayer is now: " & gPlayer

put ""
put "== Shutting down"
put "Shutdown: " & Norvalis(2)
put "Engine running: " & (gDBNorvalisCore <> EMPTY)
