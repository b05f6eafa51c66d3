-- A tour of what the Norvalis extension does so far, as a movie would
-- call it. Run it with: bash scripts/tour.sh
-- The table, index, memo and relation commands are still being built;
-- this tour shows the parts that answer today.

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
