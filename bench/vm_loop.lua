-- vm_loop.lua -- the peer of the VM loop benchmark, written as Lua authors write it: the
-- counters are locals. Prints the CPU seconds the loop took and its result.
local n = tonumber(arg[1]) or 20000000
local t0 = os.clock()
local i, x = 0, 0
while i < n do
  x = x + i % 7
  i = i + 1
end
local t1 = os.clock()
io.write(string.format("%.9f %d\n", t1 - t0, x))
