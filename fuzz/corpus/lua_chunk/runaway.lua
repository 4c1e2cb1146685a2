local function f(n) return f(n + 1) + 1 end
print(pcall(f, 1))
while true do pcall(function() local t = {} for i = 1, 1e9 do t[i] = i end end) end
