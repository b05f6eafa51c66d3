-- A small movie over the handler library (run it with the library:
-- norvalis run norvalis.ls contacts.ls). It keeps an address book: creates
-- it, fills it from a list of property lists, lists it by category, finds,
-- sums, deletes and packs.
global gBook

on prepareMovie
  gBook = nvCreate("contacts", [["NAME", "C", 20], ["CITY", "C", 16], ["KIND", "C", 1], ["VISITS", "N", 4, 0]])
  if nvError() < 0 then put "cannot create the book:" && nvError()
  nvSelect(gBook)
end

on startMovie
  people = [[#NAME: "Ada Lovelace", #CITY: "London", #KIND: "F", #VISITS: 12], [#NAME: "Alan Turing", #CITY: "Wilmslow", #KIND: "C", #VISITS: 3], [#NAME: "Grace Hopper", #CITY: "Arlington", #KIND: "F", #VISITS: 7], [#NAME: "Edsger Dijkstra", #CITY: "Nuenen", #KIND: "W", #VISITS: 1]]
  repeat with person in people
    nvAppend(person)
  end repeat
  put nvCount() && "contacts"
  listBook
  put "visits in all:" && integer(nvSum("VISITS"))
  nvTop()
  if nvLocate("CITY = " & QUOTE & "Nuenen" & QUOTE) = 0 then
    put "in Nuenen:" && nvField("NAME") && "(record" && nvRecNo() & ")"
    nvDelete(nvRecNo())
  end if
  nvPack()
  put nvCount() && "contacts after the pack"
  nvTop()
  put nvRecord()
end

on stopMovie
  nvCloseAll()
  put "closed:" && nvError()
end

on kindName letter
  case letter of
    "F": return "friend"
    "C": return "colleague"
    otherwise
      return "other"
  end case
end

on listBook
  status = nvTop()
  repeat while status = 0
    put nvField("NAME") && "-" && nvField("CITY") && "-" && kindName(nvField("KIND"))
    status = nvSkip(1)
  end repeat
end
