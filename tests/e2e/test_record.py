"""The usage record as the binary writes it: layout, normalization, escaping."""

import json
import unittest

from harness import E2ETestCase, Reply, fresh_record, json_text, json_reply, parse_timestamp


class RecordLayout(E2ETestCase):

    def test_fresh_record_bytes(self):
        r, _ = self.fetch(json_reply({
            "five_hour": {"utilization": 49.5, "resets_at": "2025-01-01T12:00:00.123456+02:00"},
            "seven_day": {"utilization": 12.3, "resets_at": "soon"},
            "extra_usage": {"is_enabled": True, "monthly_limit": 5000},
            "unknown_member": [1, 2, 3]}))
        self.assertFresh(r)
        self.assertEqual(
            r.text,
            "{\n"
            "  \"five_hour\": {\n"
            "    \"utilization\": 50,\n"
            "    \"resets_at\": \"2025-01-01T10:00:00Z\"\n"
            "  },\n"
            "  \"seven_day\": {\n"
            "    \"utilization\": 12,\n"
            "    \"resets_at\": \"soon\"\n"
            "  },\n"
            "  \"extra_usage\": {\n"
            "    \"enabled\": true\n"
            "  },\n"
            "  \"fetched_at\": \"%s\",\n"
            "  \"stale\": false\n"
            "}\n" % r.json["fetched_at"])

    def test_stale_record_bytes(self):
        r, _ = self.fetch(Reply(429, b"slow down", headers=[("Retry-After", "120")]))
        self.assertStale(r, retry_after=120)
        self.assertEqual(
            r.text,
            "{\n"
            "  \"five_hour\": null,\n"
            "  \"seven_day\": null,\n"
            "  \"extra_usage\": {\n"
            "    \"enabled\": false\n"
            "  },\n"
            "  \"fetched_at\": \"%s\",\n"
            "  \"stale\": true,\n"
            "  \"error\": \"rate limited by the usage endpoint (HTTP 429) \u2014 backing off\",\n"
            "  \"retry_after\": 120\n"
            "}\n" % r.json["fetched_at"])

    def test_stale_record_without_retry_after(self):
        r, _ = self.fetch(Reply(500, b"oops"))
        self.assertStale(r, error="usage endpoint returned HTTP 500")
        self.assertNotIn(b"retry_after", r.stdout)

    def test_fetched_at_is_the_start_of_the_run(self):
        # The answer comes more than a second after the request arrives, so a
        # stamp taken at the end would be later than the arrival.
        r, srv = self.fetch(json_reply(None, stall_before_headers=1.2))
        self.assertFresh(r)
        (req,) = srv.recorded()
        self.assertLessEqual(parse_timestamp(r.json["fetched_at"]), req.when)


class Normalization(E2ETestCase):
    """Each answer's five_hour window against the window the record shows."""

    WINDOW_CASES = [
        # (answer's five_hour JSON, expected (utilization, resets_at JSON) or None)
        ('{"utilization": 49.5, "resets_at": "x"}', (50, '"x"')),
        ('{"utilization": 49.49, "resets_at": "x"}', (49, '"x"')),
        ('{"utilization": 12.3, "resets_at": "x"}', (12, '"x"')),
        ('{"utilization": 99.99, "resets_at": "x"}', (100, '"x"')),
        ('{"utilization": 0, "resets_at": "x"}', (0, '"x"')),
        ('{"utilization": 7, "resets_at": "x"}', (7, '"x"')),
        ('{"utilization": 1.25e1, "resets_at": "x"}', (13, '"x"')),
        ('{"utilization": -0.7, "resets_at": "x"}', (0, '"x"')),
        ('{"utilization": -1.6, "resets_at": "x"}', (-1, '"x"')),
        ('{"utilization": null, "resets_at": "2025-01-01T12:00:00Z"}', None),
        ('{"resets_at": "2025-01-01T12:00:00Z"}', None),
        ('{}', None),
        ('null', None),
        ('{"utilization": 1, "resets_at": "2025-01-01T12:00:00.123456+02:00"}',
         (1, '"2025-01-01T10:00:00Z"')),
        ('{"utilization": 1, "resets_at": "2024-12-31T23:30:00-01:00"}',
         (1, '"2025-01-01T00:30:00Z"')),
        ('{"utilization": 1, "resets_at": "2025-01-01T00:00:00.999999999Z"}',
         (1, '"2025-01-01T00:00:00Z"')),
        ('{"utilization": 1, "resets_at": "2025-03-04T05:06:07,5Z"}',
         (1, '"2025-03-04T05:06:07Z"')),
        ('{"utilization": 1, "resets_at": "2025-03-04t05:06:07Z"}',
         (1, '"2025-03-04t05:06:07Z"')),
        ('{"utilization": 1, "resets_at": "2025-02-30T00:00:00Z"}',
         (1, '"2025-02-30T00:00:00Z"')),
        ('{"utilization": 1, "resets_at": "soon"}', (1, '"soon"')),
        ('{"utilization": 1, "resets_at": ""}', (1, '""')),
        ('{"utilization": 1, "resets_at": null}', (1, '""')),
        ('{"utilization": 1}', (1, '""')),
        ('{"Utilization": 3, "RESETS_AT": "later"}', (3, '"later"')),
    ]

    def test_windows(self):
        self.write_credentials()
        srv = self.server(None)
        for window, expected in self.WINDOW_CASES:
            with self.subTest(window=window):
                srv.script = Reply(200, '{"five_hour": %s, "seven_day": null}' % window)
                r = self.run_bin(env=self.env(endpoint=srv.url))
                self.assertFresh(r)
                self.assertEqual(r.stdout, fresh_record(r.json["fetched_at"], five_hour=expected))

    DOCUMENT_CASES = [
        # (whole answer, expected five_hour, seven_day, enabled)
        ('null', None, None, False),
        ('{}', None, None, False),
        ('{"extra_usage": null}', None, None, False),
        ('{"extra_usage": {}}', None, None, False),
        ('{"extra_usage": {"is_enabled": null}}', None, None, False),
        ('{"extra_usage": {"is_enabled": false}}', None, None, False),
        ('{"extra_usage": {"IS_ENABLED": true}}', None, None, True),
        ('  \r\n\t{"seven_day": {"utilization": 80.5, "resets_at": "r"}}\n  ', None,
         (81, '"r"'), False),
        ('{"FIVE_HOUR": {"utilization": 2}, "Seven_Day": {"utilization": 3}}', (2, '""'),
         (3, '""'), False),
        ('{"five_hour": {"utilization": 10}, "five_hour": {"utilization": 20}}', (20, '""'),
         None, False),
    ]

    def test_documents(self):
        self.write_credentials()
        srv = self.server(None)
        for doc, five, seven, enabled in self.DOCUMENT_CASES:
            with self.subTest(doc=doc):
                srv.script = Reply(200, doc)
                r = self.run_bin(env=self.env(endpoint=srv.url))
                self.assertFresh(r)
                self.assertEqual(r.stdout, fresh_record(r.json["fetched_at"], five, seven,
                                                        enabled))

    def test_string_escapes(self):
        # resets_at that is no date-time comes back unchanged, so it carries
        # every character class the writer must escape.
        text = "<b>&amp;\u2028\u2029\t\n\r\b\f\"\\\u0001\u001f\u007f\u00e9\u2014\U0001F600"
        r, _ = self.fetch(Reply(200, json.dumps({"five_hour": {"utilization": 1,
                                                               "resets_at": text}})))
        self.assertFresh(r)
        self.assertEqual(r.stdout, fresh_record(r.json["fetched_at"],
                                                five_hour=(1, json_text(text))))
        self.assertNotIn(b"<", r.stdout)
        self.assertNotIn(b">", r.stdout)
        self.assertNotIn(b"&", r.stdout)

    def test_invalid_utf8_in_answer_becomes_replacement_character(self):
        r, _ = self.fetch(Reply(200, b'{"five_hour": {"utilization": 1, "resets_at": "a\xffb"}}'))
        self.assertFresh(r)
        self.assertEqual(r.json["five_hour"]["resets_at"], "a\ufffdb")


if __name__ == "__main__":
    unittest.main()
