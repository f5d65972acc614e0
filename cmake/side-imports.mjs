// What a side module takes from the main module it is linked to, for the
// main module's link (sound/CMakeLists.txt): emcc does the same for a side
// module on its command line, but would then load that one before main.
//
//   node side-imports.mjs SIDE.wasm PREFIX [EXPORT...]
//
// writes PREFIX.exports, for -sEXPORTED_FUNCTIONS (the EXPORTs given, then
// each symbol the module imports and does not define itself), and
// PREFIX.library, for -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE (the same symbols:
// those of emscripten's JavaScript are only linked in when named there).
// The linker's own globals and the exception wrappers (invoke_*), which the
// dynamic linker makes as the module is loaded, are left out.
import fs from "node:fs";

const [side, prefix, ...exports] = process.argv.slice(2);
const module = new WebAssembly.Module(fs.readFileSync(side));
const own = new Set(WebAssembly.Module.exports(module).map((e) => e.name));
const linker = new Set(["memory", "__indirect_function_table", "__stack_pointer", "__memory_base",
                        "__table_base"]);
const taken = [...new Set(WebAssembly.Module.imports(module)
  .filter((i) => ["function", "global", "tag"].includes(i.kind))
  .map((i) => i.name))]
  .filter((name) => !linker.has(name) && !name.startsWith("invoke_") && !own.has(name))
  .sort();
if (!taken.length) throw new Error(`${side} imports nothing: not a side module`);
fs.writeFileSync(prefix + ".exports", [...exports, ...taken.map((name) => "_" + name)].join("\n") + "\n");
fs.writeFileSync(prefix + ".library", taken.join("\n") + "\n");
