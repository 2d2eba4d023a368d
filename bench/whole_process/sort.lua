local data = {}
local seed = 1
for i = 0, 4999 do
    seed = (seed * 1103 + 12345) % 65536
    data[i] = seed
end
for i = 1, 4999 do
    local v = data[i]
    local j = i - 1
    while j >= 0 and data[j] > v do
        data[j + 1] = data[j]
        j = j - 1
    end
    data[j + 1] = v
end
local checksum = 0
for i = 0, 4999 do checksum = (checksum * 7 + data[i]) % 1000003 end
print(checksum)
