-- Property lists, list functions, case, repeat in, offset, the itemDelimiter
-- and the predicates.
person = [#name: "Ada", #age: 36]
put person
put getProp(person, #name)
setProp person, #age, 37
put getaProp(person, #age)
put voidP(getaProp(person, #city))
setaProp person, #city, "London"
put person
put count(person)
put getPropAt(person, 3)
deleteProp person, #age
put person
put [:]
l = [1, 2]
add l, 3
append(l, 4)
addAt l, 1, 0
put l
deleteAt l, 2
put l
put getPos(l, 3)
put getPos(l, 99)
put getLast(l)
put getLast([])
alias = l
add alias, 5
put l
total = 0
repeat with v in l
  total = total + v
end repeat
put total
repeat with v in person
  put v
end repeat
repeat with w in ["one", "two", "three"]
  case w of
    "one": put 1
    "two", "three":
      put "two or three"
      put w
    otherwise
      put "never"
  end case
end repeat
case 7 of
  1: put "one"
  otherwise: put "other"
end case
put offset("lo", "Hello")
put offset("LO", "hello")
put offset("x", "hello")
put the itemDelimiter
the itemDelimiter = ";"
put item 2 of "a,b;c,d"
set the itemDelimiter to ","
put item 2 of "a,b;c,d"
put stringP("x") && stringP(1) && integerP(1) && integerP(1.5) && floatP(1.5) && listP([]) && listP([:]) && listP("[]") && voidP(VOID) && symbolP(#a)
put length(the date) && char 5 of the date && char 8 of the date
put length(the time) && char 3 of the time
