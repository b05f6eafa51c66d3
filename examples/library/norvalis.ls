-- A handler library over the Norvalis command codes: load it with a movie's
-- own scripts (norvalis run norvalis.ls movie.ls). Every handler sends one
-- or a few Norvalis(...) calls; docs/commands.md describes each code.
-- Status answers: 0 success, 1 beginning of file, 2 key not found, 3 end
-- of file, a negative number an error. gNvError keeps the last error
-- answered by a handler that answers a status or an ID (0 after success).
global gNvError

-- ---- Checking answers ------------------------------------------------------

-- Keeps a negative answer as the last error and hands the answer on.
on nvCheck answer
  if integerP(value(answer)) and value(answer) < 0 then
    gNvError = value(answer)
  else
    gNvError = 0
  end if
  return answer
end nvCheck

on nvError
  return gNvError
end

-- ---- Tables ------------------------------------------------------------------

-- Creates name from a list of fields, each a list [name, type, width,
-- decimals] (width and decimals only where the type takes them); the new
-- table's ID, which nvSelect makes current.
on nvCreate name, fields
  spec = ""
  repeat with field in fields
    repeat with part in field
      if spec <> "" then put "," after spec
      put part after spec
    end repeat
  end repeat
  return nvCheck(Norvalis(33, name, count(fields), spec, "T"))
end nvCreate

-- Opens name and makes it the current table: its ID.
on nvOpen name
  return nvCheck(Norvalis(3, name))
end

on nvSelect id
  return nvCheck(Norvalis(5, id))
end

on nvClose id
  return nvCheck(Norvalis(4, id))
end

on nvCloseAll
  return nvCheck(Norvalis(6))
end

-- "X" alone, "RS" others may only read, "RW" shared: for tables opened later.
on nvShareMode letters
  return nvCheck(Norvalis(70, letters))
end

-- ---- Moving --------------------------------------------------------------------

on nvTop
  return nvCheck(Norvalis(11))
end

on nvBottom
  return nvCheck(Norvalis(12))
end

on nvSkip n
  if voidP(n) then n = 1
  return nvCheck(Norvalis(14, n))
end

on nvGo recordNumber
  return nvCheck(Norvalis(10, recordNumber))
end

-- Seeks key in the selected tag (the table needs an index).
on nvSeek key
  return nvCheck(Norvalis(13, key))
end

-- Moves on from the current record to the first for which the dBASE
-- expression is true: 0 found, 3 none.
on nvLocate expression
  return nvCheck(Norvalis(35, expression))
end

on nvCount
  return integer(Norvalis(19))
end

on nvRecNo
  return integer(Norvalis(21))
end

-- ---- Fields and records -----------------------------------------------------

-- A field of the current record as text (errors answer negative numbers,
-- which a numeric field may also hold).
on nvField name
  return Norvalis(26, name)
end

on nvMemo name
  return Norvalis(24, name)
end

on nvSetMemo name, text
  return nvCheck(Norvalis(25, name, text))
end

-- The fields as a list of property lists [#name, #type, #width, #decimals].
on nvFields
  answer = Norvalis(29)
  result = []
  repeat with i = 2 to the number of lines in answer
    entry = line i of answer
    if entry = "" then next repeat
    add result, [#name: item 1 of entry, #type: item 2 of entry, #width: integer(item 3 of entry), #decimals: integer(item 4 of entry)]
  end repeat
  return result
end nvFields

-- The lines "NAME,value" of a property list [#NAME: value, ...].
on nvFieldText values
  text = ""
  repeat with i = 1 to count(values)
    if text <> "" then put RETURN after text
    put string(getPropAt(values, i)) & "," & getAt(values, i) after text
  end repeat
  return text
end

-- Writes the fields of a property list into record recordNumber.
on nvWrite recordNumber, values
  return nvCheck(Norvalis(30, "T", recordNumber, nvFieldText(values)))
end

-- Appends a record holding the fields of a property list; it becomes current.
on nvAppend values
  return nvWrite(nvCount() + 1, values)
end

-- The current record as a property list of its fields (memos left out).
on nvRecord
  answer = Norvalis(28, "C")
  result = [:]
  repeat with i = 3 to the number of lines in answer
    entry = line i of answer
    if entry = "" or item 2 of entry = "M" then next repeat
    setaProp result, item 1 of entry, item 3 to the number of items in entry of entry
  end repeat
  return result
end nvRecord

on nvSum name
  return float(Norvalis(22, name))
end

-- ---- Deleting ------------------------------------------------------------------

on nvDelete recordNumber
  return nvCheck(Norvalis(15, recordNumber, recordNumber))
end

on nvRecall recordNumber
  return nvCheck(Norvalis(16, recordNumber, recordNumber))
end

on nvIsDeleted recordNumber
  return Norvalis(20, recordNumber) = "Y"
end

on nvPack
  return nvCheck(Norvalis(18))
end

-- ---- Locks -------------------------------------------------------------------------

on nvLockRecord
  return nvCheck(Norvalis(71))
end

on nvLockTable
  return nvCheck(Norvalis(72))
end

on nvUnlock
  return nvCheck(Norvalis(73))
end

-- ---- Indexes ---------------------------------------------------------------------

on nvOpenIndex name
  return nvCheck(Norvalis(7, name))
end

-- Selects a tag by name ("" for record order).
on nvSelectTag name
  return nvCheck(Norvalis(9, name))
end

on nvReindex id
  return nvCheck(Norvalis(52, id))
end
