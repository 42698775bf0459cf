// Runs at document creation, before any page script: defines the page's one bridge object and
// queues its calls until the web channel to the shell is open.
(function () {
  'use strict';
  if (window.__QUORBEL_HOST__) return;
  var pending = new Map();
  var listeners = new Map();
  var queue = [];
  var host = null;
  var nextId = 1;

  function parse(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  }

  function call(kind, name, args) {
    return new Promise(function (resolve, reject) {
      var json;
      try {
        json = JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        reject(String(e));
        return;
      }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      if (host) host.call(String(kind), String(name), json, id);
      else queue.push([String(kind), String(name), json, id]);
    });
  }

  function listen(event, handler) {
    var name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    var entry = { handler: handler };
    listeners.get(name).add(entry);
    return Promise.resolve(function () {
      var set = listeners.get(name);
      if (set) set.delete(entry);
    });
  }

  Object.defineProperty(window, '__QUORBEL_HOST__', {
    value: Object.freeze({ call: call, listen: listen }),
    writable: false,
    configurable: false,
  });

  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.quorbelHost;
    host.settled.connect(function (id, ok, json) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      (ok ? p.resolve : p.reject)(parse(json));
    });
    host.event.connect(function (name, payloadJson) {
      var set = listeners.get(name);
      if (!set || set.size === 0) return;
      var payload = parse(payloadJson);
      Array.from(set).forEach(function (entry) {
        try {
          entry.handler(payload);
        } catch (e) {
          console.error(e);
        }
      });
    });
    var waiting = queue;
    queue = [];
    waiting.forEach(function (q) {
      host.call(q[0], q[1], q[2], q[3]);
    });
  });
})();
