-- Chunk expressions and counts.
s = "alpha beta  gamma"
put word 2 of s
put word 2 to 3 of s
put char 1 of s & char 5 of s
put char 2 to 4 of s
put the number of words in s
put the number of chars in s
list = "red,green,,blue"
put item 2 of list
put "[" & item 3 of list & "]"
put the number of items in list
put item 3 to 4 of list
text = "first" & RETURN & "second" & RETURN & "third"
put line 2 of text
put the number of lines in text
put line 2 to 3 of text
put word 1 of line 3 of text
put "[" & word 9 of s & "]"
put the number of items in EMPTY
