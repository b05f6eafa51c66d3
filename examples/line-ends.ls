-- Converting line ends between the Macintosh (carriage return) and the
-- Windows (carriage return and line feed) conventions.
mac = "one" & RETURN & "two" & RETURN & "three"
win = Norvalis(41, mac, "W")
put "Windows text has" && length(win) && "characters, the Macintosh text" && length(mac)
back = Norvalis(41, win, "M")
put back = mac
repeat with i = 1 to the number of lines in back
  put i & ":" && line i of back
end repeat
