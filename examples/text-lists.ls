-- Building a padded two-column report from two lists with the text
-- utilities: pad the names, then join them with the amounts line by line.
names = "Apples" & RETURN & "Pears" & RETURN & "Plums"
amounts = "12" & RETURN & "7" & RETURN & "130"
padded = Norvalis(98, names, 10, ".", "L")
right = Norvalis(98, amounts, 5, " ", "R")
report = Norvalis(99, padded, right)
put report
put "lines:" && the number of lines in report
-- Lists of different lengths are refused.
put Norvalis(99, names, "1" & RETURN & "2")
