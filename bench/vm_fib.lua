-- vm_fib.lua -- the peer of the VM call benchmark: recursive fib through function calls.
-- Prints the seconds it took (CPU time) and the result.
local n = tonumber(arg[1]) or 30
local function fib(k)
  if k < 2 then return k end
  return fib(k - 1) + fib(k - 2)
end
local t0 = os.clock()
local r = fib(n)
local t1 = os.clock()
io.write(string.format("%.9f %d\n", t1 - t0, r))
