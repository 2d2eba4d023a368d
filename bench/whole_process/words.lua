local function make_text(count)
    local parts = {}
    local seed = 7
    for i = 1, count do
        local length = 2 + seed % 7
        for k = 1, length do
            seed = (seed * 1103 + 12345) % 65536
            parts[#parts + 1] = string.char(97 + seed % 26)
        end
        parts[#parts + 1] = " "
    end
    return table.concat(parts)
end
local text = make_text(200000)
local word = ""
local long_words, checksum = 0, 0
for i = 1, #text do
    local c = text:byte(i)
    if c == 32 then
        if #word > 4 then long_words = long_words + 1 end
        checksum = (checksum * 31 + #word + word:byte(1)) % 1000003
        word = ""
    else
        word = word .. string.char(c)
    end
end
print(long_words .. " " .. checksum)
