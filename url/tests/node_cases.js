// Writes Node's reading of a few hundred URLs as JSON: for each input, whether `new URL` accepts
// it and, when it does, href, host, hostname, pathname and search. The URL tests compare the
// program's own parser with this table. Usage: node node_cases.js OUTPUT.json
'use strict';
const fs = require('fs');

const inputs = new Set();
const add = (s) => inputs.add(s);

// Hand-picked forms: the corners of the standard that a link or a download URL can meet.
[
  'hello', '', ' ', '//x/y', '/files/1', 'C:\\Items\\a.zip', 'c:/x', 'a:', '1a:b', 'a+b-c.d:x',
  'quorvel://itemImport?item_id=1', 'quorvel://item-import?item_id=1', 'quorvel://ItemImport/?x',
  'quorvel:itemImport?item_id=1', 'quorvel://[::1]?x', 'quorvel://1.2.3.4/', 'quorvel://0x7f.1/',
  'quorvel://', 'quorvel:///x', 'quorvel://?x', 'quorvel://#f', 'quorvel://h:80/', 'quorvel://h:/',
  'quorvel://u:p@h/', 'quorvel://@h/', 'quorvel://h%41/', 'quorvel://h^/', 'quorvel://h|x/',
  'quorvel://h x/', 'quorvel://h<x/', 'quorvel://[1:2::3]:9/p', 'quorvel://[x]/', 'quorvel://h\\x',
  'quorvel:/x/../y', 'quorvel:/.//x', 'quorvel:x y', 'quorvel:x y?q', 'quorvel:x  ', 'quorvel:\u00e9',
  'https://Item-Import/?x=1', 'https://itemImport/?x=1', 'HTTPS://EXAMPLE.COM/A', 'https://example.com.',
  'http://example.com:80/', 'http://example.com:0080/', 'https://example.com:443', 'http://example.com:65535',
  'http://example.com:65536', 'http://example.com:8x', 'http://example.com:', 'http://:80/', 'http://',
  'http:', 'http:/', 'http:example.com', 'http:\\\\example.com\\a\\b', 'http://\\example.com/', 'http:////x/y',
  'http://a@b@c/', 'http://a:b:c@d/', 'http://%40@h/', 'http://u@/', 'http://@/', 'http://user:@h/',
  'http://:pass@h/', 'http://u%20s:p%3Aw@h/', 'http://ü:ö@h/',
  'http://127.0.0.1/', 'http://0x7f.0.0.1/', 'http://0177.0.0.1/', 'http://2130706433/', 'http://127.1/',
  'http://127.0.1/', 'http://0x7f000001/', 'http://0X7F.1/', 'http://0x/', 'http://0x.0x.0/', 'http://00/',
  'http://09/', 'http://0xg/', 'http://1.2.3.4.5/', 'http://1.2.3.4./', 'http://1.2.3.256/', 'http://1.2.65536/',
  'http://1.16777216/', 'http://4294967295/', 'http://4294967296/', 'http://256.1.1.1/', 'http://1..2/',
  'http://.1/', 'http://1.2.3.x/', 'http://x.1/', 'http://1.x/', 'http://foo.0x10/', 'http://foo.09/',
  'http://0..0x300/', 'http://999999999999999999999/', 'http://1.2.3.08/', 'http://%31%32%37.0.0.1/',
  'http://[::]/', 'http://[::1]/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[1:0:0:2:0:0:0:3]/',
  'http://[1:0:0:0:2:0:0:3]/', 'http://[1::2:3:4:5:6:7]/', 'http://[FFFF::]/', 'http://[::ffff:1.2.3.4]/',
  'http://[::1.2.3.4]/', 'http://[1:2:3:4:5:6:1.2.3.4]/', 'http://[1:2:3:4:5:6:7:1.2.3.4]/', 'http://[::1.2.3]/',
  'http://[::1.2.3.4.5]/', 'http://[::01.2.3.4]/', 'http://[::256.2.3.4]/', 'http://[1:2:3:4:5:6:7:8:9]/',
  'http://[1::2::3]/', 'http://[:1]/', 'http://[1:]/', 'http://[12345::]/', 'http://[::g]/', 'http://[::1/',
  'http://::1]/', 'http://[::1]x/', 'http://[::1]:8080/a', 'http://[0::0:1]:80/', 'http://[1:0::]/',
  'http://ex ample/', 'http://ex%20ample/', 'http://ex%ample/', 'http://ex%25ample/', 'http://ex<ample/',
  'http://ex^ample/', 'http://ex|ample/', 'http://ex%00ample/', 'http://exa\u0000mple/', 'http://ex%7Fample/',
  'http://ex\tample/', 'http://ex\nample/', '  http://example.com/  ', '\u0001http://x/\u0001', 'ht\ttp://x/',
  'http://EX%41MPLE.com/', 'http://%zz/', 'http://ex*ample/', 'http://ex!ample/', 'http://ex$ample/',
  'http://münchen.de/', 'http://xn--mnchen-3ya.de/', 'http://XN--MNCHEN-3YA.de/', 'https://xn--/', 'http://xn--a/',
  'http://xn--zz-/', 'http://日本.jp/', 'http://例え.テスト/', 'http://ＥＸＡＭＰＬＥ.com/', 'http://a。b/',
  'http://a\u00adb/', 'http://%e6%97%a5%e6%9c%ac.jp/', 'http://%ff/', 'http://bücher.example/',
  'http://example.com/a/b/../c', 'http://example.com/a/./b', 'http://example.com/a/%2e/b', 'http://example.com/a/%2E%2e/b',
  'http://example.com/a/.%2E', 'http://example.com/..', 'http://example.com/../..', 'http://example.com/a/..',
  'http://example.com/a/.', 'http://example.com/a\\b\\..\\c', 'http://example.com/a b', 'http://example.com/a"b',
  'http://example.com/a<b>', 'http://example.com/a`b', 'http://example.com/a{b}', 'http://example.com/a^b',
  'http://example.com/a|b', 'http://example.com/a%b', 'http://example.com/a%2fb', 'http://example.com/é',
  'http://example.com/\u007f', 'http://example.com/\u0000', 'http://example.com/a;b=c', 'http://example.com/~a',
  'http://example.com/a\'b', 'http://example.com/a[b]', 'http://example.com/a@b', 'http://example.com/...',
  'http://example.com?', 'http://example.com?#', 'http://example.com/?a=b c', 'http://example.com/?a="b"',
  'http://example.com/?a=\'b\'', 'http://example.com/?a<b>', 'http://example.com/?é', 'http://example.com/?a`b',
  'http://example.com/?a{b}', 'http://example.com/?a\\b', 'http://example.com/?%zz', 'http://example.com/#a b',
  'http://example.com/#a"b', 'http://example.com/#a`b', 'http://example.com/#a<b>', 'http://example.com/#é',
  'http://example.com/#a#b', 'http://example.com/#?', 'http://example.com/a?b#c?d#e',
  'quorvel://h/?a=\'b\'', 'quorvel://h/a\'b', 'quorvel://h/?a b', 'quorvel://h/a b', 'quorvel://h/a^b',
  'quorvel://h/a/../b', 'quorvel://h/a/%2e%2E/b', 'quorvel://h/a\\..\\b',
  'file:///C:/x', 'file:C:/x', 'file:/C:/x', 'file://C:/x', 'file:///C|/x', 'file://localhost/x', 'file://LOCALHOST/x',
  'file://host/x', 'file://Host/x', 'file:x', 'file:', 'file:///', 'file://', 'file:///C:/../..', 'file:///C:/a/..',
  'file:\\\\server\\share', 'file://1.2.3.4/x', 'file://[::1]/x', 'file:///a?b#c', 'file:///a/../b',
  'ftp://u:p@h:21/x', 'ftp://h:22', 'ws://h:80/', 'wss://h:443/', 'wss://h:444/', 'ws://H/', 'WS://h',
  'mailto:Someone@Example.com', 'javascript:alert(1)', 'data:text/plain,a b', 'urn:ISBN:1', 'a:b/../c',
  'a:/b/../c', 'a://b/../c', 'a:\\\\b', 'about:blank', 'blob:https://x/y', 'sc://ñ/', 'sc://%/', 'sc://@/',
  'sc://te@s:t@/', 'sc://:/', 'sc://:12/', 'sc://x:123abc/', 'sc://[/', 'sc://\\/', 'sc://]/', 'sc://x/\u0000',
  'non-spec:/.//', 'non-spec:/..//', 'non-spec:/a/..//', 'non-spec://host/..//x',
  'https://downloads.example.com/files/1/song.mp3', 'https://DOWNLOADS.EXAMPLE.COM:8443/x?y#z',
  'http://downloads.example.com./x', 'https://downloads.example.com\\x\\y', 'https://u:p@downloads.example.com/x',
  'https://localhost:8443/f/a.zip', 'https://127.0.0.1:8443/f/a.zip', 'https://[::1]:8443/f/a.zip',
  // Where the current URL Standard moved on from Node 20: the test lists them as known differences.
  'non-spec:/a^b', 'file:///a^b/c', 'quorvel:x ?q', 'quorvel:x #f', 'data:text/plain,a  ?b', 'file://xn--/p',
  // UTS #46 mapping: spaces that become forbidden, ignored code points, width and case folding.
  'https://a\u3000b/', 'https://a\u00a0b/', 'https://a\u2060b/', 'https://\ufeffa.b/', 'https://dl\u3002example/',
  'https://\uff24\uff2c.example/', 'https://Stra\u00dfe.de/', 'https://\u03c2/', 'https://a\u200db/',
  'https://\u0915\u094d\u200d\u0937/', 'https://1.\u05d0/', 'https://\u05d0.a1/', 'https://\u2488/',
  'https://xn--xn--a-ova/', 'https://ab--\u00fc/', 'https://-x-.\u00fc/', 'https://\u00fc..b/',
  'file://\u{1d425}\u{1d428}\u{1d41c}\u{1d41a}\u{1d425}\u{1d421}\u{1d428}\u{1d42c}\u{1d42d}/p',
].forEach(add);

// Generated: every scheme with a set of authorities and of tails.
const schemes = ['http', 'HTTPS', 'quorvel', 'file', 'ftp', 'ws', 'Sc'];
const authorities = ['Host.Example', 'h:8080', 'u:p@h', '1.2.3.4', '0x1.02.3', '[::2]', '', 'h%2E', 'h..'];
const tails = ['', '/', '/a/../b', '/a\\b?x#y', '?q=A B', '/%2e/x', '#frag'];
for (const s of schemes) for (const a of authorities) for (const t of tails) add(`${s}://${a}${t}`);

const out = [];
for (const input of inputs) {
  let entry = { input };
  try {
    const u = new URL(input);
    entry = { input, ok: true, href: u.href, host: u.host, hostname: u.hostname, pathname: u.pathname, search: u.search };
  } catch (e) {
    entry.ok = false;
  }
  out.push(entry);
}
fs.writeFileSync(process.argv[2], JSON.stringify({ node: process.version, cases: out }, null, 1));
