local px, py, vx, vy = {}, {}, {}, {}
for i = 0, 1999 do
    px[i] = i * 0.5
    py[i] = 10.0 + i % 17
    vx[i] = (i % 7) * 0.1 - 0.3
    vy[i] = 0.0
end
local bounces = 0
for step = 1, 1500 do
    for i = 0, 1999 do
        vy[i] = vy[i] - 0.0981
        px[i] = px[i] + vx[i] * 0.1
        py[i] = py[i] + vy[i] * 0.1
        if py[i] < 0.0 then
            py[i] = 0.0 - py[i]
            vy[i] = 0.0 - vy[i] * 0.8
            bounces = bounces + 1
        end
    end
end
print(bounces)
