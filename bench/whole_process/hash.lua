-- Open addressing with linear probing in arrays, as hash.c does.
local keys, values, used = {}, {}, {}
for i = 0, 524287 do keys[i] = 0; values[i] = 0; used[i] = 0 end
local function insert(key, value)
    local h = key % 524288
    while used[h] == 1 do
        if keys[h] == key then values[h] = value; return 0 end
        h = (h + 1) % 524288
    end
    used[h] = 1; keys[h] = key; values[h] = value
    return 1
end
local function find(key)
    local h = key % 524288
    while used[h] == 1 do
        if keys[h] == key then return values[h] end
        h = (h + 1) % 524288
    end
    return -1
end
local added, sum = 0, 0
for i = 0, 199999 do added = added + insert(i * 7919 % 1000003, i) end
for i = 0, 399999 do
    local v = find(i % 200000 * 7919 % 1000003)
    if v >= 0 then sum = (sum + v) % 1000000 end
    if find(i * 13 % 1000003 + 1000003) < 0 then sum = sum + 1 end
end
print(added .. " " .. sum)
