// The sound library's JavaScript in the page, linked into the program's
// raftlamp.js: the load of the library's own module, raftsound.wasm, and
// what that module asks of the browser, as a module loaded beside the
// program can carry no JavaScript of its own.
mergeInto(LibraryManager.library, {
  // Fetches raftsound.wasm, compiled as it arrives when the server sends it
  // as application/wasm (once whole otherwise), and links it to the
  // program: done(1) once its functions can be called, done(0) when it
  // cannot be loaded. The page hears of either (Module.onSoundLibrary, with
  // the line that says why not), or the console.
  raftsound_fetch__deps: ['$loadWebAssemblyModule', '$mergeLibSymbols', '$callUserCallback'],
  raftsound_fetch__sig: 'vi',
  raftsound_fetch: function(done) {
    var file = 'raftsound.wasm';
    function settle(why) {
      if (Module['onSoundLibrary']) Module['onSoundLibrary'](why);
      else if (why) err(why);
      callUserCallback(function() {
        {{{ makeDynCall('vi', 'done') }}}(why ? 0 : 1);
      });
    }
    fetch(locateFile(file)).catch(function(error) {
      throw 'Error: cannot fetch ' + file + ': ' + error.message;
    }).then(function(response) {
      if (!response.ok)
        throw ('Error: cannot fetch ' + file + ': ' + response.status + ' ' + response.statusText).trim();
      var type = response.headers.get('Content-Type') || '';
      var compiled = WebAssembly.compileStreaming && /^application\/wasm\b/i.test(type)
        ? WebAssembly.compileStreaming(response)
        : response.arrayBuffer().then(function(bytes) { return WebAssembly.compile(bytes); });
      return compiled.then(function(module) {
        return loadWebAssemblyModule(module, {loadAsync: true, global: true, nodelete: true});
      }).then(function(exports) {
        mergeLibSymbols(exports, file);
      }, function(error) {
        throw 'Error: ' + file + ' cannot run: ' + error;
      });
    }).then(function() { settle(null); }, function(why) { settle(String(why)); });
  },

  // The rate of the browser's audio context, made by SDL; 0 when there is
  // none (SDL_OpenAudio then meets the same failure, and says so).
  raftsound_output_rate__deps: ['$SDL'],
  raftsound_output_rate__sig: 'i',
  raftsound_output_rate: function() {
    try {
      SDL.openAudioContext();
    } catch (error) {
      return 0;
    }
    return SDL.audioContext ? SDL.audioContext.sampleRate : 0;
  },

  // A song the library cannot play: the page says why it is silent.
  raftsound_song_failed__sig: 'vii',
  raftsound_song_failed: function(path, why) {
    if (Module['onSongFailure'])
      Module['onSongFailure'](UTF8ToString(path), UTF8ToString(why));
  },
});
