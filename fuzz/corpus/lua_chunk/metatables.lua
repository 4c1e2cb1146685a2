local vec = {}
vec.__index = vec
vec.__add = function(a, b) return setmetatable({x = a.x + b.x, y = a.y + b.y}, vec) end
vec.__tostring = function(v) return "(" .. v.x .. "," .. v.y .. ")" end
local p = setmetatable({x = 1, y = 2}, vec) + setmetatable({x = 3, y = 4}, vec)
local s = tostring(p)
local t = {}
for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do t[k] = tonumber(v) end
local f = loadstring("return ...")
return f(s, t.a + t.b, math.floor(2.5), os.time{year=2000, month=1, day=1})
