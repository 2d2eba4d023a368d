local inside = 0
for y = 0, 299 do
    for x = 0, 399 do
        local cr = x * 0.0075 - 2.0
        local ci = y * 0.0075 - 1.125
        local zr, zi = 0.0, 0.0
        local n = 0
        while n < 50 and zr * zr + zi * zi <= 4.0 do
            local t = zr * zr - zi * zi + cr
            zi = 2.0 * zr * zi + ci
            zr = t
            n = n + 1
        end
        if n == 50 then inside = inside + 1 end
    end
end
print(inside)
