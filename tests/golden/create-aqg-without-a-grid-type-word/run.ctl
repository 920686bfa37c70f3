Commands
Create AQG -Filename a -GridType C -Pollutant O Model
