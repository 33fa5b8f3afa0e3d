-- vm_loop.lua -- the peer of the VM loop benchmark: integer arithmetic on global variables,
-- a compare and a branch. Prints the seconds the loop took (CPU time).
local n = tonumber(arg[1]) or 5000000
local t0 = os.clock()
i = 0
s = 0
while i < n do
  s = s + i * 3
  i = i + 1
end
local t1 = os.clock()
io.write(string.format("%.9f %d\n", t1 - t0, s % 4294967296))
