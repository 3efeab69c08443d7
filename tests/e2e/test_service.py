"""The request the binary sends and how it sorts the answers."""

import email.utils
import time
import unittest

from harness import (MSG_PARSE_USAGE, MSG_RATE_LIMITED, MSG_UNAUTHORIZED, USAGE_PATH,
                     E2ETestCase, Reply, fresh_record, json_reply)

MIB = 1 << 20


def padded_doc(total):
    """A valid answer of exactly `total` bytes: one window, then an ignored
    string member of spaces."""
    head = b'{"five_hour": {"utilization": 42.4, "resets_at": "r"}, "pad": "'
    tail = b'"}'
    return head + b" " * (total - len(head) - len(tail)) + tail


class Request(E2ETestCase):

    def test_request_line_and_headers(self):
        r, srv = self.fetch(json_reply(None))
        self.assertFresh(r)
        (req,) = srv.recorded()
        self.assertEqual(req.method, "GET")
        self.assertEqual(req.path, USAGE_PATH)
        for name, value in [("Authorization", "Bearer " + self.token),
                            ("Tessivane-Beta", "oauth-2025-04-20"),
                            ("Tessivane-Version", "2023-06-01")]:
            self.assertEqual(req.values(name), [value], req.headers)
            self.assertEqual(req.names(name), [name], req.headers)
        self.assertEqual(req.values("Host"), ["127.0.0.1:%d" % srv.port])
        self.assertIn(req.values("Content-Length"), ([], ["0"]))
        self.assertEqual(req.values("Transfer-Encoding"), [])
        self.assertEqual(req.values("Accept-Encoding"), ["gzip"])

    def test_one_request_per_run(self):
        r, srv = self.fetch(Reply(503, b"busy", headers=[("Retry-After", "1")]))
        self.assertStale(r, error="usage endpoint returned HTTP 503")
        self.assertEqual(len(srv.recorded()), 1)


    def test_token_that_would_split_the_header_is_not_sent(self):
        # A stored token with a line break must not smuggle a header in.
        token = self.token + "\r\nX-Injected: 1"
        self.secrets.append(token)
        self.write_credentials(token=token)
        srv = self.server(json_reply(None))
        r = self.run_bin(env=self.env(endpoint=srv.url))
        self.assertStale(r, error='Get "%s": invalid header field value for "Authorization"'
                         % srv.url)
        self.assertEqual(srv.recorded(), [])


class StatusSorting(E2ETestCase):

    def test_unauthorized(self):
        r, _ = self.fetch(Reply(401, b'{"error": "token expired"}',
                                headers=[("Retry-After", "60")]))
        self.assertStale(r, error=MSG_UNAUTHORIZED)

    def test_other_statuses(self):
        self.write_credentials()
        srv = self.server(None)
        for status in [201, 204, 302, 304, 403, 404, 500, 502]:
            with self.subTest(status=status):
                srv.script = Reply(status, b'{"five_hour": {"utilization": 1}}')
                r = self.run_bin(env=self.env(endpoint=srv.url))
                self.assertStale(r, error="usage endpoint returned HTTP %d" % status)

    def test_retry_after_numbers(self):
        cases = [("120", 120), (" 30 ", 30), ("+30", 30), ("0", 0), ("-5", 0), ("1.5", 0),
                 (None, 0), ("", 0), ("abc", 0), ("30s", 0), ("99999999999999999999", 0),
                 ("9223372036854775807", 9223372036854775807),
                 ("Wed, 21 Oct 2015 07:28:00 GMT", 0), (["5", "7"], 5)]
        self.write_credentials()
        srv = self.server(None)
        for header, seconds in cases:
            with self.subTest(header=header):
                values = [] if header is None else header if isinstance(header, list) else [
                    header]
                headers = [("Retry-After", v) for v in values]
                srv.script = Reply(429, b"rate limited", headers=headers)
                r = self.run_bin(env=self.env(endpoint=srv.url))
                self.assertStale(r, error=MSG_RATE_LIMITED, retry_after=seconds)
                if seconds == 0:
                    self.assertNotIn(b"retry_after", r.stdout)

    def test_retry_after_dates(self):
        # Each date is made when the request arrives, 90.7 s ahead.
        forms = {
            "IMF-fixdate": lambda t: email.utils.formatdate(t, usegmt=True),
            "RFC 850": lambda t: time.strftime("%A, %d-%b-%y %H:%M:%S GMT", time.gmtime(t)),
            "asctime": lambda t: time.strftime("%a %b ", time.gmtime(t)) + "%2d" % time.gmtime(
                t).tm_mday + time.strftime(" %H:%M:%S %Y", time.gmtime(t)),
        }
        self.write_credentials()
        srv = self.server(None)
        for name, form in forms.items():
            with self.subTest(form=name):
                srv.script = lambda req, form=form: Reply(
                    429, b"", headers=[("Retry-After", form(time.time() + 90.7))])
                r = self.run_bin(env=self.env(endpoint=srv.url))
                self.assertStale(r, error=MSG_RATE_LIMITED, retry_after=r.json.get("retry_after"))
                self.assertGreaterEqual(r.json.get("retry_after", 0), 88, r)
                self.assertLessEqual(r.json.get("retry_after", 0), 90, r)


class AnswerReading(E2ETestCase):

    def test_unreadable_answers(self):
        cases = [
            '{"five_hour": {"utilization": "12"}}',
            '{"five_hour": {"utilization": 1, "resets_at": 5}}',
            '{"five_hour": {"utilization": true}}',
            '{"five_hour": 3}',
            '{"five_hour": []}',
            '{"seven_day": "full"}',
            '{"extra_usage": {"is_enabled": "yes"}}',
            '{"extra_usage": {"is_enabled": 1}}',
            '{"extra_usage": true}',
            '[]',
            '"text"',
            '',
            '{',
            '{"five_hour": null} x',
            '{"five_hour": null,}',
            "{'five_hour': null}",
            '<!DOCTYPE html>\n<html><body><h1>Bad Gateway & friends</h1></body></html>\n',
        ]
        self.write_credentials()
        srv = self.server(None)
        for body in cases:
            with self.subTest(body=body):
                srv.script = Reply(200, body)
                r = self.run_bin(env=self.env(endpoint=srv.url))
                # assertStale compares bytes, so any '<' in the reader's text
                # must have come out as \u003c.
                self.assertStale(r, prefix=MSG_PARSE_USAGE)
                self.assertNotIn(b"<", r.stdout)

    def test_body_bound(self):
        cases = [
            ("exactly 1 MiB", padded_doc(MIB), False, True),
            ("1 MiB and one byte", padded_doc(MIB + 1), False, False),
            ("3 MiB", padded_doc(3 * MIB), False, False),
            ("1 MiB decompressed", padded_doc(MIB), True, True),
            ("3 MiB decompressed", padded_doc(3 * MIB), True, False),
        ]
        self.write_credentials()
        srv = self.server(None)
        for name, body, gz, readable in cases:
            with self.subTest(case=name):
                srv.script = Reply(200, body, gzip_body=gz)
                r = self.run_bin(env=self.env(endpoint=srv.url))
                if readable:
                    self.assertFresh(r)
                    self.assertEqual(r.stdout, fresh_record(r.json["fetched_at"], (42, '"r"')))
                else:
                    self.assertStale(r, prefix=MSG_PARSE_USAGE)

    def test_broken_gzip_is_not_a_parse_failure(self):
        r, _ = self.fetch(Reply(200, b'{"five_hour": null}', headers=[("Content-Encoding", "gzip")]))
        self.assertStale(r)
        self.assertFalse(r.error.startswith(MSG_PARSE_USAGE), r)

    def test_gzip_answer_is_decoded(self):
        r, srv = self.fetch(Reply(200, b'{"seven_day": {"utilization": 3.5, "resets_at": "x"},'
                                  b' "extra_usage": {"is_enabled": true}}', gzip_body=True))
        self.assertFresh(r)
        self.assertEqual(r.stdout, fresh_record(r.json["fetched_at"], seven_day=(4, '"x"'),
                                                enabled=True))
        (req,) = srv.recorded()
        self.assertEqual(req.values("Accept-Encoding"), ["gzip"])


if __name__ == "__main__":
    unittest.main()
