local function add(a, b) return a + b end
local s = 0
for i = 0, 4999999 do s = add(s, i % 7) end
print(s)
