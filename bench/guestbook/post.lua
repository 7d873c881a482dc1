-- wrk script: POST "/guestbook" with a small URL-encoded form.
wrk.method = "POST"
wrk.body = "name=bench&message=hello+from+wrk"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
