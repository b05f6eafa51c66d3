-- Keeping a text unreadable with the keyed scrambler and getting it back.
key = "Movie-2026"
plain = "Meet at the usual place at 9."
hidden = Norvalis(38, plain, key)
put "scrambled length:" && length(hidden)
back = Norvalis(39, hidden, key)
put back
if back = plain then put "round trip ok"
-- The wrong key gives something else.
put Norvalis(39, hidden, "wrong") = plain
