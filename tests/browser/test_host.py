#!/usr/bin/python3
# A stand-in for zarvo-native-host and the running program behind it, for the browser tests:
# speaks the native-messaging protocol, and for each address offered fetches it the way
# Zarvo would (with the cookies, referring page and user agent the browser sent) into
# $ZARVO_TEST_DOWNLOADS, then answers that it was taken. Every message is logged, one JSON
# object a line, to $ZARVO_TEST_HOST_LOG. Only loopback addresses are fetched.
import json
import os
import struct
import sys
import urllib.parse
import urllib.request

DOWNLOADS = os.environ["ZARVO_TEST_DOWNLOADS"]
LOG = os.environ["ZARVO_TEST_HOST_LOG"]

HELLO = {
    "extensions": ["exe", "zip", "gz", "r0*", "mp3"],
    "mimeTypes": ["application/octet-stream", "application/zip", "audio/mpeg"],
    "menuCaption": "Download with Zarvo",
    "notice": ["URL sent to Zarvo.", "Click 'Back' to go back and keep browsing."],
}


def read_message():
    head = sys.stdin.buffer.read(4)
    if len(head) < 4:
        return None
    (length,) = struct.unpack("<I", head)
    return json.loads(sys.stdin.buffer.read(length))


def send(message):
    data = json.dumps(message).encode()
    sys.stdout.buffer.write(struct.pack("<I", len(data)) + data)
    sys.stdout.buffer.flush()


def fetch(message):
    url = message["url"]
    if urllib.parse.urlsplit(url).hostname != "127.0.0.1":
        return False
    headers = {"User-Agent": message.get("userAgent", "")}
    if message.get("cookies"):
        headers["Cookie"] = message["cookies"]
    if message.get("referrer"):
        headers["Referer"] = message["referrer"]
    name = os.path.basename(message.get("fileName") or urllib.parse.urlsplit(url).path)
    if not name:
        return False
    with urllib.request.urlopen(urllib.request.Request(url, headers=headers)) as answer:
        data = answer.read()
    target = os.path.join(DOWNLOADS, name)
    with open(target + ".part", "wb") as out:
        out.write(data)
    os.rename(target + ".part", target)
    return True


def main():
    while True:
        message = read_message()
        if message is None:
            return
        with open(LOG, "a") as log:
            log.write(json.dumps(message) + "\n")
        if message.get("type") == "hello":
            send(dict(HELLO, v=1, id=message.get("id"), type="hello"))
        elif message.get("type") == "download":
            try:
                taken = fetch(message)
            except OSError:
                taken = False
            send({"v": 1, "id": message.get("id"), "type": "result", "taken": taken})
        else:
            send({"v": 1, "id": message.get("id"), "type": "result", "taken": False, "error": "unknown type"})


main()
