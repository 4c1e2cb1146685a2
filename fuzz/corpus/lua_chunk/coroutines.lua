local co = coroutine.create(function(a, b)
  local c = coroutine.yield(a + b)
  local ok, err = pcall(error, {code = c})
  return ok, err.code
end)
print(coroutine.resume(co, 1, 2))
print(coroutine.resume(co, 7))
local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end)
print(gen(), gen(), gen())
