local s = "The quick brown fox jumps over the lazy dog, 0123456789 times. "
while #s < 65536 do s = s .. s end
local letters, others = 0, 0
for pass = 1, 8 do
    local t = s
    local i = 1
    while i <= #t do
        local c = t:byte(i)
        if (c >= 65 and c <= 90) or (c >= 97 and c <= 122) then letters = letters + 1
        else others = others + 1 end
        i = i + 1
    end
end
print(letters .. " " .. others)
