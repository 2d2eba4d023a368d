local s = "abcdefghijklmnop"
while #s < 4194304 do s = s .. s end
local sum = 0
for pass = 1, 1 do
    local n = #s
    for i = 1, n do sum = (sum + s:byte(i)) % 1000000 end
end
print(sum)
