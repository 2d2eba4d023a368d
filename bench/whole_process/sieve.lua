local flags = {}
local function sieve()
    for i = 2, 1000000 do flags[i] = 1 end
    local i = 2
    while i * i <= 1000000 do
        if flags[i] == 1 then
            for j = i * i, 1000000, i do flags[j] = 0 end
        end
        i = i + 1
    end
    local count = 0
    for i = 2, 1000000 do
        if flags[i] == 1 then count = count + 1 end
    end
    return count
end
local count = 0
for round = 1, 4 do count = sieve() end
print(count)
