-- Handlers: parameters, locals, globals, return, recursion, calls as
-- statements and in expressions.
global gCount, gTrail

on factorial n
  if n <= 1 then return 1
  return n * factorial(n - 1)
end factorial

on fib n
  if n < 2 then return n
  return fib(n - 1) + fib(n - 2)
end

on bump
  gCount = gCount + 1
end bump

on shadow x
  y = x * 2          -- y is a local: the global y stays
  return y
end

on describe name, age
  if voidP(age) then return name && "(age unknown)"
  return name && "is" && age
end

on firstNegative aList
  repeat with v in aList
    if v < 0 then return v
  end repeat
  return VOID
end

on countdown n
  repeat while TRUE
    if n = 0 then exit
    put n after gTrail
    n = n - 1
  end repeat
end

y = "global y"
gCount = 0
put factorial(10)
put fib(15)
bump
bump()
put gCount
put shadow(21)
put y
put describe("Ada", 36)
put describe("Bob")
put firstNegative([3, 1, -4, 1, -5])
put voidP(firstNegative([1, 2]))
gTrail = ""
countdown 5
put gTrail
put n
