-- Blocks and loops.
total = 0
repeat with i = 1 to 10
  if i mod 2 = 0 then next repeat
  total = total + i
end repeat
put "odd sum" && total
repeat with i = 3 down to 1
  put "down" && i
end repeat
n = 0
repeat while TRUE
  n = n + 1
  if n >= 4 then exit repeat
end repeat
put "stopped at" && n
repeat with i = 1 to 0
  put "never"
end repeat
repeat with i = 1 to 3
  repeat with j = 1 to 3
    if j > i then exit repeat
    put i & "," & j
  end repeat
end repeat
repeat with k = 1 to 4
  if k = 1 then
    put "one"
  else if k = 2 then
    put "two"
  else if k = 3 then put "three"
  else
    put "many"
  end if
end repeat
if 1 > 2 then put "yes" else put "no"
if VOID then put "void is true"
x = "a"
repeat with i = 1 to 3
  put "b" after x
end repeat
put x
