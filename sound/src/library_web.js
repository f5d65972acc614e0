// The sound library's JavaScript in the page, linked into the program's
// raftlamp.js. The library is a WebAssembly module of its own,
// raftsound.wasm, with no JavaScript and no file system: this fetches it and
// runs it in the page's audio worklet, where it renders every quantum the
// browser plays on the browser's audio thread, which nothing the page's main
// thread does can hold up; the program's calls go to it across the worklet's
// port, in order. Where the browser has no audio worklet, it runs on the
// main thread instead, pulled by SDL's audio, as the page says.
mergeInto(LibraryManager.library, {
  // What runs the module: on the main thread, or stringified into the
  // worklet, so it uses nothing from outside itself (the worklet's scope has
  // no TextDecoder or crypto). `tell` hears what the module says of a song
  // it cannot play. Resolves to the calls on it.
  $raftsoundHost: function(module, tell) {
    var exports, rate = 0, failure = '', songs = [0], out = 0, outFrames = 0, view = null;
    function bytes() { return new Uint8Array(exports.memory.buffer); }
    function text(at) {
      var heap = bytes(), end = at, encoded = '';
      while (heap[end]) ++end;
      for (var i = at; i < end; ++i) encoded += '%' + (heap[i] < 16 ? '0' : '') + heap[i].toString(16);
      try { return decodeURIComponent(encoded); } catch (error) { return unescape(encoded); }
    }
    function word(at, value) { new DataView(exports.memory.buffer).setUint32(at, value, true); }
    // What its C library asks of a system: the time, no environment, no
    // files (8, EBADF); what it writes (libopenmpt's log) goes nowhere.
    var wasi = {
      clock_time_get: function(id, precision, at) {
        new DataView(exports.memory.buffer).setBigUint64(at, BigInt(Math.round(Date.now() * 1e6)), true);
        return 0;
      },
      environ_sizes_get: function(count, size) { word(count, 0); word(size, 0); return 0; },
      environ_get: function() { return 0; },
      fd_write: function(fd, iov, count, written) {
        var view = new DataView(exports.memory.buffer), total = 0;
        for (var i = 0; i < count; ++i) total += view.getUint32(iov + 8 * i + 4, true);
        word(written, total);
        return 0;
      },
      fd_read: function() { return 8; },
      fd_seek: function() { return 8; },
      fd_close: function() { return 8; },
      proc_exit: function(code) { throw new Error('raftsound.wasm ended (' + code + ')'); },
    };
    // What the library asks of its host (device_web.cpp, raftsound.cpp),
    // and what libopenmpt's seeds and the C library's heap and select take.
    var env = {
      raftsound_output_rate: function() { return rate; },
      raftsound_failure: function(at) { failure = text(at); },
      raftsound_song_failed: function(path, why) { tell(text(path), text(why)); },
      getentropy: function(at, size) {
        var heap = bytes();
        for (var i = 0; i < size; ++i) heap[at + i] = Math.random() * 256;
        return 0;
      },
      emscripten_notify_memory_growth: function() {},
      __syscall__newselect: function() { return -52; },
    };
    return WebAssembly.instantiate(module, { env: env, wasi_snapshot_preview1: wasi }).then(function(instance) {
      exports = instance.exports;
      exports._initialize();
      function song(id) { return songs[id] || 0; }
      return {
        // Each as the C API's call, with its result; failure() its reason.
        init: function(wanted, output) { rate = output; return exports.FSOUND_Init(wanted, 32, 0); },
        load: function(path, data) {
          var encoded = unescape(encodeURIComponent(path)), at = exports.malloc(encoded.length + 1 + data.length);
          var heap = bytes();
          for (var i = 0; i < encoded.length; ++i) heap[at + i] = encoded.charCodeAt(i);
          heap[at + encoded.length] = 0;
          heap.set(data, at + encoded.length + 1);
          var handle = exports.raftsound_load_bytes(at, at + encoded.length + 1, data.length);
          exports.free(at);
          songs.push(handle);
          return handle ? songs.length - 1 : 0;
        },
        play: function(id) { return exports.FMUSIC_PlaySong(song(id)); },
        stop: function(id) { return exports.FMUSIC_StopSong(song(id)); },
        volume: function(id, volume) { return exports.FMUSIC_SetMasterVolume(song(id), volume); },
        paused: function(id, paused) { return exports.FMUSIC_SetPaused(song(id), paused); },
        failure: function() { return failure; },
        // The next `frames` frames of 16-bit stereo, in the module's memory.
        render: function(frames) {
          if (frames > outFrames) {
            if (out) exports.free(out);
            out = exports.malloc(frames * 4);
            outFrames = frames;
          }
          exports.raftsound_render(out, frames);
          if (!view || view.buffer !== exports.memory.buffer || view.length !== 2 * frames)
            view = new Int16Array(exports.memory.buffer, out, 2 * frames);
          return view;
        },
      };
    });
  },

  // The worklet's processor, stringified into the worklet with the host.
  // Calls that come before the module runs wait for it, in order; until
  // then, and without a song, it plays silence.
  $raftsoundWorklet: function(raftsoundHost) {
    registerProcessor('raftsound', class extends AudioWorkletProcessor {
      constructor(options) {
        super();
        var self = this, waiting = [];
        this.host = null;
        this.played = 0; // frames of silence played before the module ran
        this.port.onmessage = function(event) {
          if (self.host) self.apply(event.data);
          else waiting.push(event.data);
        };
        raftsoundHost(options.processorOptions.module, function(path, why) {
          self.port.postMessage({ songFailed: [path, why] });
        }).then(function(host) {
          // The module hears of every frame the output has played.
          for (var frames = self.played; frames > 0; frames -= 128) host.render(Math.min(frames, 128));
          self.host = host;
          waiting.forEach(function(call) { self.apply(call); });
        }, function(error) {
          self.port.postMessage({ failed: String(error) });
        });
      }
      apply(call) {
        var host = this.host, name = call[0];
        if (name === 'init') host.init(call[2], sampleRate);
        else if (name === 'load') host.load(call[1], call[2]);
        else host[name](call[1], call[2]);
      }
      process(inputs, outputs) {
        var left = outputs[0][0], right = outputs[0][1];
        if (!this.host) {
          this.played += left.length;
          return true;
        }
        var frames = left.length, sound = this.host.render(frames);
        for (var i = 0; i < frames; ++i) {
          left[i] = sound[2 * i] / 32768;
          right[i] = sound[2 * i + 1] / 32768;
        }
        return true;
      }
    });
  },

  $Raftsound: {
    module: null,  // raftsound.wasm, compiled
    file: 'raftsound.wasm', // its name, as the page ships it
    host: null,    // the module on the main thread, where there is no worklet
    context: null, // the worklet's audio context
    node: null,    // the worklet's node, once it is made
    queue: [],     // the calls made before it was
    songs: 0,      // the songs handed to the worklet, by number
    playable: 0,   // those of them it has not refused
    post: function(call) {
      if (Raftsound.node) Raftsound.node.port.postMessage(call);
      else Raftsound.queue.push(call);
    },
    // A song that cannot play: with nothing left to play, no context runs
    // for silence.
    songFailed: function(path, why, handed) {
      if (Module['onSongFailure']) Module['onSongFailure'](path, why);
      if (handed) --Raftsound.playable;
      if (Raftsound.context && Raftsound.playable === 0) Raftsound.context.close();
    },
  },

  // Fetches raftsound.wasm, compiled as it arrives when the server sends it
  // as application/wasm (once whole otherwise): done(1) once the program's
  // calls can go to it, done(0) when it cannot be loaded. The page hears of
  // either (Module.onSoundLibrary, with the line that says why not), or the
  // console.
  raftsound_fetch__deps: ['$Raftsound', '$raftsoundHost', '$callUserCallback'],
  raftsound_fetch__sig: 'vi',
  raftsound_fetch: function(done) {
    // Named in its lines as the page ships it (raftsound.<hash>.wasm).
    var url = locateFile('raftsound.wasm');
    var file = Raftsound.file = url.slice(url.lastIndexOf('/') + 1);
    function settle(why) {
      if (Module['onSoundLibrary']) Module['onSoundLibrary'](why);
      else if (why) err(why);
      callUserCallback(function() {
        {{{ makeDynCall('vi', 'done') }}}(why ? 0 : 1);
      });
    }
    var worklet = typeof AudioWorkletNode === 'function' && typeof AudioContext === 'function' &&
      'audioWorklet' in AudioContext.prototype;
    fetch(url).catch(function(error) {
      throw 'Error: cannot fetch ' + file + ': ' + error.message;
    }).then(function(response) {
      if (!response.ok)
        throw ('Error: cannot fetch ' + file + ': ' + response.status + ' ' + response.statusText).trim();
      var type = response.headers.get('Content-Type') || '';
      var compiled = WebAssembly.compileStreaming && /^application\/wasm\b/i.test(type)
        ? WebAssembly.compileStreaming(response)
        : response.arrayBuffer().then(function(bytes) { return WebAssembly.compile(bytes); });
      return compiled.then(function(module) {
        var names = WebAssembly.Module.exports(module).map(function(e) { return e.name; });
        if (!['raftsound_render', 'raftsound_load_bytes', 'FSOUND_Init', 'malloc'].every(function(name) {
          return names.indexOf(name) >= 0;
        }))
          throw 'Error: ' + file + " is not this page's sound library";
        Raftsound.module = module;
        if (worklet) return;
        if (Module['onSoundNote'])
          Module['onSoundNote']('The browser has no audio worklet: the sound plays from the page itself, and may break up while the page is busy.');
        return raftsoundHost(module, function(path, why) {
          if (Module['onSongFailure']) Module['onSongFailure'](path, why);
        }).then(function(host) { Raftsound.host = host; });
      }, function(error) {
        // Firefox says it ran out of memory for a module cut short.
        var why = /out of memory/i.test(String(error)) ? 'CompileError: the file is cut short or broken' : error;
        throw 'Error: ' + file + ' cannot run: ' + why;
      });
    }).then(function() {
      // The song, which the program loads next, fetched alongside.
      return Module['soundData'];
    }).then(function() { settle(null); }, function(why) { settle(String(why)); });
  },

  // Whether the module runs on this thread (SDL's audio pulls it).
  raftsound_here__deps: ['$Raftsound'],
  raftsound_here__sig: 'i',
  raftsound_here: function() { return Raftsound.host ? 1 : 0; },

  // The rate of SDL's audio context, which it makes; 0 when there is none
  // (SDL_OpenAudio then meets the same failure, and says so).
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

  // The next `frames` frames from the module on this thread, into `out`.
  raftsound_pull__deps: ['$Raftsound'],
  raftsound_pull__sig: 'vii',
  raftsound_pull: function(out, frames) {
    HEAP16.set(Raftsound.host.render(frames), out >> 1);
  },

  // A call of the C API handed on: `name` one of init, play, stop, volume,
  // paused; `song` the id raftsound_load gave. On this thread its result,
  // with the reason for 0 in `why` (`size` bytes); in the worklet 1, as it
  // is queued there in order.
  raftsound_call__deps: ['$Raftsound', '$raftsoundWorklet', '$raftsoundHost'],
  raftsound_call__sig: 'iiiiii',
  raftsound_call: function(name, song, value, why, size) {
    name = UTF8ToString(name);
    if (Raftsound.host) {
      var result = name === 'init' ? Raftsound.host.init(value, 0) : Raftsound.host[name](song, value);
      if (!result) stringToUTF8(Raftsound.host.failure(), why, size);
      return result;
    }
    if (name === 'init' && !Raftsound.context) {
      try {
        Raftsound.context = new AudioContext();
      } catch (error) {
        stringToUTF8('cannot open the audio device', why, size);
        return 0;
      }
      var context = Raftsound.context;
      var code = '(' + raftsoundWorklet + ')(' + raftsoundHost + ');';
      var url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
      context.audioWorklet.addModule(url).then(function() {
        URL.revokeObjectURL(url);
        var node = new AudioWorkletNode(context, 'raftsound', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          processorOptions: { module: Raftsound.module },
        });
        node.port.onmessage = function(event) {
          var data = event.data;
          if (data.songFailed) Raftsound.songFailed(data.songFailed[0], data.songFailed[1], true);
          else if (data.failed && Module['onSoundLibrary']) {
            Module['onSoundLibrary']('Error: ' + Raftsound.file + ' cannot run: ' + data.failed);
          }
        };
        node.connect(context.destination);
        Raftsound.node = node;
        Raftsound.queue.forEach(function(call) { node.port.postMessage(call); });
        Raftsound.queue = [];
      }).catch(function(error) {
        if (Module['onSoundLibrary']) Module['onSoundLibrary']('Error: the sound worklet cannot run: ' + error);
      });
    }
    Raftsound.post([name, song, value]);
    return 1;
  },

  // FMUSIC_LoadSong's first half: the song's bytes read from the program's
  // files, for the module. The song's id, or 0 with the reason in `why`.
  raftsound_load__deps: ['$Raftsound', '$FS'],
  raftsound_load__sig: 'iiii',
  raftsound_load: function(path, why, size) {
    path = UTF8ToString(path);
    var data;
    try {
      data = FS.readFile(path);
    } catch (error) {
      var reason = error.errno === {{{ cDefine('ENOENT') }}} ? 'No such file or directory'
        : error.errno === {{{ cDefine('EISDIR') }}} ? 'not a regular file' : 'cannot be read';
      stringToUTF8(reason, why, size);
      Raftsound.songFailed(path, reason, false);
      return 0;
    }
    if (Raftsound.host) {
      var id = Raftsound.host.load(path, data);
      if (!id) stringToUTF8(Raftsound.host.failure(), why, size);
      return id;
    }
    Raftsound.post(['load', path, data]);
    ++Raftsound.playable;
    return ++Raftsound.songs;
  },
});
