-- vm_fib.lua -- the peer of the VM call benchmark: recursive fib as a local function.
-- Prints the CPU seconds it took and the result.
local n = tonumber(arg[1]) or 32
local function fib(k)
  if k < 2 then return k end
  return fib(k - 1) + fib(k - 2)
end
local t0 = os.clock()
local r = fib(n)
local t1 = os.clock()
io.write(string.format("%.9f %d\n", t1 - t0, r))
